/*
 * Runs the work and turns any exception it lets escape into an error box over the owner: a
 * core::Error's message, a standard exception's text in the local encoding, else an empty message.
 */
#include "errorbox.h"

#include "core/errors.h"
#include "platform/messages.h"

#include <exception>

namespace kalibr::app {

void runShowingErrors(QWidget* owner, const std::function<void()>& work) {
    try {
        work();
    } catch (const core::Error& error) {
        platform::showError(owner, error.message());
    } catch (const std::exception& error) {
        platform::showError(owner, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        platform::showError(owner, QString());
    }
}

} // namespace kalibr::app
