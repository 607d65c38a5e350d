#pragma once
// Fatal storage failures end the station at once after their message.
// An exit code of -1 ends the process with status 255.
[[noreturn]] void ExitProgram(int code);
