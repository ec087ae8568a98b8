// Quillbeacon, the desktop program: the window shell showing the embedded
// web pages. The application's start-up and its commands join it later.
#include "platform/gtk/desktop_program.h"

const qb::platform::AssetTable& ui_pages();

int main(int argc, char** argv) { return qb::platform::run_desktop_program(argc, argv, ui_pages(), nullptr); }
