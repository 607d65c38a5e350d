#pragma once
// The QERVO station's bitmaps and icons are compiled in under ":/qervo/".

// True when the compiled-in pictures are reachable, that is, when the
// resources were linked into this program.
bool QervoPicturesLinked();
