// A shared library that loads but exports neither entry of the computation
// library.
extern "C" __attribute__((visibility("default"))) int nexalwinTestOtherEntry() {
    return 0;
}
