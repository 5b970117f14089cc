#pragma once

// Registers the pictures of the recordings panel (":/info_widget/images/...")
// and the title-bar pictures its dialogs share with the main window. The
// program links them from a static library, so each window that shows one
// calls this before use. Idempotent.
void InitFilesResources();
