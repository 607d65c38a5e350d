/*
 * Builds photo paths from a record; PhotoPathOf() relies on the slash that ends PhotoFolder().
 */
#include "qervo/camera/photo_paths.h"

#include <ctime>

#include "qervo/store/record_texts.h"
#include "qervo/subjects/photo_folder_name.h"

std::string PhotoFolder(const ProgramFolder& program, const char* id) {
    // The size comes from the record's field, as sizeof(id) would give a pointer's.
    return program.Under("Photo/") + PhotoFolderName(id, sizeof(TestRecord::id)) + "/";
}

std::string PhotoPathOf(const ProgramFolder& program, const TestRecord& record) {
    return PhotoFolder(program, record.id) + PhotoFileName(record);
}
