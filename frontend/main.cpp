// NEXALWin: the desktop program that runs the NEXAL computation on a control
// file and a report file.
#include "FrontEndApp.h"
#include "PosixPlatform.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    nexalwin::PosixPlatform platform;
    return nexalwin::FrontEndApp::run(platform);
}
