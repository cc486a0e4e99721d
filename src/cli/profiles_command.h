// Looking up output profiles by description for zembra-cli.
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "profiles/profile.h"

namespace zembra::cli {

// The built-in catalogue followed by the user's profiles.
void LoadAllProfiles(profiles::TAVProfileList& list);
// The profiles `name` names: a description exactly as listed, or "Category/Description" to pick
// one of several entries that share a description. More than one when the name is ambiguous.
std::vector<const profiles::TAVProfile*> FindProfiles(const profiles::TAVProfileList& list,
                                                      const std::string& name);
// "Category/Description" of a profile, the name that picks exactly it.
std::string QualifiedProfileName(const profiles::TAVProfile& profile);
// Up to `count` descriptions closest to `description`, closest first.
std::vector<std::string> NearestProfileNames(const profiles::TAVProfileList& list,
                                             const std::string& description, std::size_t count);

int RunProfiles(const Request& request);

}  // namespace zembra::cli
