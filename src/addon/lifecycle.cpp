#include "addon/lifecycle.h"

#include <imgui.h>

#include "addon/definition.h"
#include "addon/host.h"
#include "addon/log.h"

namespace tsn::addon {

void onLoad(void* hostApi) {
  host::setApi(hostApi);
  // Windows are drawn into the host's context, with the host's allocator, so that
  // every addon's ImGui state lives in one place.
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(host::imguiContext()));
  if (host::imguiAlloc() != nullptr && host::imguiFree() != nullptr) {
    ImGui::SetAllocatorFunctions(host::imguiAlloc(), host::imguiFree(), nullptr);
  }
  const void* hostState = host::dataLink("DL_NEXUS_LINK");
  void* mumble = host::dataLink("DL_MUMBLE_LINK");
  host::setDataLinks(hostState, mumble);
  start();
}

void onUnload() {
  stop();
  host::setDataLinks(nullptr, nullptr);
  host::setApi(nullptr);
}

bool start() {
  log::begin();
  const std::string path = modulePath();
  const std::string system = systemText();
  log::info(fmt::format("loading version {}.{}, on {}, through {}, from {}", kVersionMajor,
                        kVersionMinor, system, host::hostName(), path));
  // Nothing past the load line runs yet, so the addon is never fully loaded.
  return false;
}

void stop() {
  log::debug("unloaded");
  log::end();
}

}  // namespace tsn::addon
