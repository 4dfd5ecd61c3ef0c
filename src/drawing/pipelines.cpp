/*
 * Hands out the built set unless a replacement is held; only the replacement's pointer is kept.
 */
#include "drawing/pipelines.h"

namespace tsn::graphics {
namespace {
const Pipelines* replaced = nullptr;
}  // namespace

const Pipelines& pipelines() { return replaced != nullptr ? *replaced : builtPipelines(); }
void usePipelines(const Pipelines* replacement) { replaced = replacement; }

}  // namespace tsn::graphics
