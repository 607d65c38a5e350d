/*
 * Defines one sort state, starting in table order, direction 0.
 */
#include "qervo/subjects/subject_sort.h"

SubjectSortState g_subjectSort;
