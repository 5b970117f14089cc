#pragma once

// Registers the pictures of the camera windows (the preview's buttons and
// no-camera picture, the camera menu's scroll arrows) and of the reusable
// widgets they show. Idempotent; GUI thread.
void InitCameraResources();
