// A window module as an older version of the program built it: the entry without the version
// that the program now checks. Were it run, it would end the program with exit code 99.
extern "C" __attribute__((visibility("default"))) int GetSourceWindowMain(int, char**) {
    return 99;
}
