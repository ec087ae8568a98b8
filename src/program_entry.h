// The full program's entry, the one symbol lib/quillbeacon/libquillbeacon.so
// exports: bin/quillbeacon, the small program users start, loads the library
// and calls it when no running instance took the launch.
#pragma once

#define QB_PROGRAM_ENTRY "quillbeacon_main"

extern "C" {
// Runs the whole program with the launch's own arguments and never returns.
[[noreturn]] __attribute__((visibility("default"))) void quillbeacon_main(int argc, char** argv);
using ProgramEntry = void (*)(int argc, char** argv);
}
