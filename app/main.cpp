/*
 * Runs the platform's broken-pipe setup, then the application, and returns its exit status.
 */
#include "app/application.h"
#include "platform/brokenpipe.h"

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    return kalibr::app::runApplication(argc, argv);
}
