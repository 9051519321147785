// Entry points of the native-file tools that the command line reaches.
#pragma once

int ru_recover_cmd(int argc, char** argv);
int brfanal(const char* path, int interactive, int unused, int* count);
[[noreturn]] void brf2flat(const char* path);
[[noreturn]] void flat2brf(const char* path);
