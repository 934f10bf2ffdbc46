// NEXALWin: the desktop program that runs the NEXAL computation on a control
// file and a report file.
#include "FrontEndApp.h"
#include "PosixPlatform.h"

#include "AboutDialog.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // The version as the About box gives it, without opening a window.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts(nexalwin::AboutVersionLine);
        return 0;
    }
    QApplication application(argc, argv);
    nexalwin::PosixPlatform platform;
    return nexalwin::FrontEndApp::run(platform);
}
