// tesk_converter: writes the configuration block built from a display
// configuration text into an image that carries a block of the same size.

#include <cstdio>

#include "tools/converter/converter_program.h"

#ifndef PELO7_SPLASH_KIB
#define PELO7_SPLASH_KIB 150
#endif

static_assert(PELO7_SPLASH_KIB >= 50 && PELO7_SPLASH_KIB <= 500,
              "the splash area is 50 to 500 KiB");

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("ERROR: Must provide exactly 2 parameters\n\n", stdout);
        std::fputs("USAGE:\n\tcfg_converter input_file output_binary\n\n", stdout);
        std::fflush(stdout);
        return 2;
    }
    return pelo7::converter::convert_config(argv[1], argv[2], PELO7_SPLASH_KIB * 1024);
}
