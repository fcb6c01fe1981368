#pragma once

#include "canvas/core/CanvasState.h"

// What the files of CanvasState share (the list of files is in CanvasState.h).

namespace Quorvex::TheOrlith::CanvasStateInternals
{
/** True on the message thread (or a thread holding the message manager's lock). */
bool onMessageThread();

/** What storeAsset left in the storage under an asset's key. */
struct StoredAsset
{
    AssetPtr asset;
    bool isNew = false;
};

/** Registers an asset with content under its key unless one with content is there
        already. The caller holds the storage's lock. */
StoredAsset storeAsset (CanvasState::SharedAssetStorage& storage, const AssetPtr& asset);
}
