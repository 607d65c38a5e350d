#pragma once
// The Breath station's bitmaps and icons are compiled in under ":/station/",
// the only pictures of the program that links them.

// True when the compiled-in pictures are reachable, that is, when the
// resources were linked into this program.
bool BreathPicturesLinked();
