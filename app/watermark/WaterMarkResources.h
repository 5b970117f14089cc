#pragma once

// Registers the pictures of the watermark dialogs and tips (title bars,
// icons, swatch frames), once. GUI thread.
void InitWaterMarkResources();
