// The plugin's entry points, over the server of wordserver.cpp.
#include "wordserverplugin.h"
#include "wordserver.h"

#define KALIBR_PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))

KALIBR_PLUGIN_ENTRY int kalibr_word_server_interface() {
    return kalibr::office::kWordServerInterface;
}

// Nothing may leave a C entry point as an exception.
KALIBR_PLUGIN_ENTRY bool kalibr_word_server_register() {
    try {
        // The program shows the certificate tab long before its first press: the office starts then.
        return kalibr::office::registerWordServer(kalibr::office::OfficeStart::Ahead);
    } catch (...) {
        return false;
    }
}

KALIBR_PLUGIN_ENTRY void kalibr_word_server_release() {
    try {
        kalibr::office::releaseOffice();
    } catch (...) {
    }
}

KALIBR_PLUGIN_ENTRY bool kalibr_word_server_use_private_office(const char* profileDirectory) {
    try {
        kalibr::office::OfficeOptions options = kalibr::office::officeOptions();
        options.headless = true;
        options.profileDirectory = QString::fromUtf8(profileDirectory);
        options.remakeDamagedProfile = true;
        kalibr::office::setOfficeOptions(options);
        return true;
    } catch (...) {
        return false;
    }
}
