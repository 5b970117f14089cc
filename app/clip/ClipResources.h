#pragma once

// Registers the pictures of the clip editor (":/clip_dialog/images/...") and
// the shared title-bar and play pictures it shows. Idempotent.
void InitClipResources();
