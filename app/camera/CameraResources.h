#pragma once

// Registers the pictures of the camera windows (the preview's buttons and
// no-camera picture, the camera menu's scroll arrows, the network rows'
// switch) and of the reusable widgets and check boxes they show. Idempotent; GUI thread.
void InitCameraResources();
