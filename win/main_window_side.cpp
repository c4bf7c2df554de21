/*
 * Passes each request of the shared flows straight on to the message boxes, the form's command
 * runner or its port list.
 */
#include "win/main_window_side.h"

#include "win/main_form.h"
#include "win/show_message.h"

void MainWindowSide::show_message(const std::string& text) { ShowMessage(text); }

void MainWindowSide::show_failure(const std::string& text) { ShowFailure(text); }

void MainWindowSide::run_on_worker(const std::function<void()>& job) { form_.Commands->RunOnWorker(job); }

std::string MainWindowSide::selected_port() { return form_.SelectedPortName(); }
