#include "drawing/pipelines.h"

namespace tsn::graphics {

// Without Direct3D there is no device to create a pipeline on: every one stands
// in as not built, and the game's state has nothing to save.
const Pipelines& builtPipelines() {
  static NotBuilt<ShapeDrawing> shapes;
  static NotBuilt<ModelDrawing> models;
  static NotBuilt<DecalDrawing> decals;
  static NotBuilt<FogDrawing> fog;
  static NotBuilt<FlameDrawing> flames;
  static NotBuilt<GlowDrawing> glows;
  static NotBuilt<PictureDrawing> pictures;
  static NotBuilt<TextDrawing> text;
  static StateKeeper state;
  static const Pipelines set{&shapes, &models, &decals, &fog, &flames,
                             &glows,  &pictures, &text, &state};
  return set;
}

}  // namespace tsn::graphics
