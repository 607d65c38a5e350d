#pragma once
// Control ids of dialog 162, "Photo View".
inline constexpr int kPhotoViewButton = 1211;
