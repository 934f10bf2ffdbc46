// Program start: the application object, the dialog look, and the main window
// run as a modal dialog; the program ends when it closes.
#pragma once

namespace nexalwin {

class Platform;

// Makes the program's pictures available when the front end is linked into
// another program (the tests).
void initResources();

class FrontEndApp {
public:
    // Runs the main window on `platform` until it closes; the result is
    // always 0: a window closed by Exit or by Escape ends the program alike.
    //
    // With NEXALWIN_SCREENSHOT=<file.png> in the environment the program
    // instead writes a picture of one window and ends: the main window, or
    // with NEXALWIN_SCREENSHOT_DIALOG=options or =about the Options dialog or
    // the About box opened from it.
    static int run(Platform& platform);
};

} // namespace nexalwin
