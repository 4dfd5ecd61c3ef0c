/*
 * Fills one static record with this build's identity constants, the version and the two entry
 * points it is given.
 */
#include "addon/definition.h"

namespace tsn::addon {

const AddonDefinition* definition(LoadCall load, UnloadCall unload) {
  static AddonDefinition record;
  record.signature = identity::kSignature;
  record.apiVersion = identity::kHostApiVersion;
  record.name = identity::kName;
  record.versionMajor = kVersionMajor;
  record.versionMinor = kVersionMinor;
  // Build and revision stay zero, in step with the options panel, whose version text ends in a
  // fixed ".0".
  record.versionBuild = 0;
  record.versionRevision = 0;
  record.author = identity::kAuthor;
  record.description = identity::kDescription;
  record.load = load;
  record.unload = unload;
  record.flags = identity::kFlags;
  record.updateProvider = identity::kUpdateProvider;
  record.updateLink = identity::kUpdateLink;
  return &record;
}

}  // namespace tsn::addon
