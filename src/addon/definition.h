#pragma once
// The record the host reads from GetAddonDef.

#include <cstddef>
#include <cstdint>

#include "core/version.h"

namespace tsn::addon {

using LoadCall = void (*)(void* hostApi);
using UnloadCall = void (*)();

// The host's addon definition format: 72 bytes at fixed offsets.
struct AddonDefinition {
  std::int32_t signature;
  std::int32_t apiVersion;
  const char* name;
  std::uint16_t versionMajor;
  std::uint16_t versionMinor;
  std::uint16_t versionBuild;
  std::uint16_t versionRevision;
  const char* author;
  const char* description;
  LoadCall load;
  UnloadCall unload;
  std::int32_t flags;
  std::int32_t updateProvider;
  const char* updateLink;
};
static_assert(sizeof(AddonDefinition) == 72);
static_assert(offsetof(AddonDefinition, signature) == 0x00);
static_assert(offsetof(AddonDefinition, apiVersion) == 0x04);
static_assert(offsetof(AddonDefinition, name) == 0x08);
static_assert(offsetof(AddonDefinition, versionMajor) == 0x10);
static_assert(offsetof(AddonDefinition, versionRevision) == 0x16);
static_assert(offsetof(AddonDefinition, author) == 0x18);
static_assert(offsetof(AddonDefinition, description) == 0x20);
static_assert(offsetof(AddonDefinition, load) == 0x28);
static_assert(offsetof(AddonDefinition, unload) == 0x30);
static_assert(offsetof(AddonDefinition, flags) == 0x38);
static_assert(offsetof(AddonDefinition, updateProvider) == 0x3C);
static_assert(offsetof(AddonDefinition, updateLink) == 0x40);

// Fills the record afresh on each call; it lives as long as the module.
const AddonDefinition* definition(LoadCall load, UnloadCall unload);

}  // namespace tsn::addon
