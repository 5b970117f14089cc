#pragma once

// Registers the pictures of the reusable widgets (":/menu/images/...",
// ":/micro_widget/images/...", ":/mini_widget/images/...", ":/camera/images/..."
// and the like) together with the main window's and the login dialogs' that
// the panels share. The program links them from a static library, so each
// widget that shows one calls this before use. Idempotent.
void InitWidgetsResources();
