#pragma once

// Registers the pictures of the login, platform, consent and teacher dialogs:
// their own (login_images.qrc) and the title-bar, record and menu pictures
// they share with the main window (shell_images.qrc). Both are compiled into
// the static application library, whose resources are linked only when
// something calls their initialisers. Called by the dialogs' constructors;
// the first call registers, later ones do nothing. GUI thread.
void InitLoginResources();
