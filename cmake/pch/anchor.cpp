// The precompiled headers of cmake/PrecompiledHeaders.cmake are built with this
// file's target; the file itself holds nothing.
