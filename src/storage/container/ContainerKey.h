// The container key: enciphers project files and scrambles every e-mail address of the media
// data files.
#pragma once

inline constexpr const char* kContainerKey = "QXT805";
