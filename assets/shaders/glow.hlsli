// What every glow program reads: the constant buffer the glow pipeline fills
// (a header, then up to 64 items of eight float4 each, packed on the CPU) and
// the resources it binds. No vertex buffer: each vertex shader builds its
// geometry from the vertex id and its item.

#ifndef TSN_GLOW_HLSLI
#define TSN_GLOW_HLSLI

#include "common.hlsli"

cbuffer GlowConstants : register(b0)
{
    float4x4 viewProjection;  // column-major: clip = viewProjection * point
    float3 cameraPosition;    // inches, game axes (z down)
    float farPlane;
    float3 cameraForward;
    float clock;              // seconds, wrapping every hour
    float reserved;
    float2 targetSize;        // pixels
    float passMode;           // 1, or 2 for doubled skin outlines
    float4 items[512];
};

// Pixel stage: the game's linear depth.
Texture2D<float> linearDepth : register(t0);
// Vertex stage: a skin's vertices and triangles, or a splat set's splats.
Buffer<float4> packData : register(t1);
// Vertex stage: the skins' cover, 1 / depth of the nearest skin surface.
Texture2D<float> cover : register(t2);

float4 itemPart(uint item, uint part)
{
    return items[item * 8 + part];
}

float glowDepth(float3 position)
{
    return viewDepth(position, cameraPosition, cameraForward);
}

float sceneDepthAt(float4 pixelPosition)
{
    return sceneDepth(linearDepth, pixelPosition, farPlane);
}

float4 project(float3 position)
{
    return mul(viewProjection, float4(position, 1.0));
}

// Where a vertex goes whose record or quad draws nothing: every vertex of it
// lands on the same point outside the view, so its triangles have no area.
static const float4 kCollapsed = float4(2.0, 2.0, 2.0, 1.0);

// Where a record's animation stands in its cycle, from where it is.
float centrePhase(float3 centre)
{
    return fraction(0.0137 * centre.x + 0.0291 * centre.y);
}

// A skin or splat placement: the four columns of its matrix.
struct Placement
{
    float4 c0, c1, c2, c3;
};

Placement placementOf(uint item)
{
    Placement p;
    p.c0 = itemPart(item, 0);
    p.c1 = itemPart(item, 1);
    p.c2 = itemPart(item, 2);
    p.c3 = itemPart(item, 3);
    return p;
}

float3 placePoint(Placement p, float3 v)
{
    return p.c0.xyz * v.x + p.c1.xyz * v.y + p.c2.xyz * v.z + p.c3.xyz;
}

float3 placeVector(Placement p, float3 v)
{
    return p.c0.xyz * v.x + p.c1.xyz * v.y + p.c2.xyz * v.z;
}

// Pixels per inch across the view at a point, along a unit direction.
float pixelsPerInch(float3 position, float3 direction)
{
    float4 a = project(position);
    float4 b = project(position + direction);
    float2 difference = b.xy / max(b.w, 0.001) - a.xy / max(a.w, 0.001);
    return max(length(difference * targetSize * 0.5), 0.0001);
}

// Across a streak, facing the camera.
float3 sideOf(float3 direction, float3 position)
{
    float3 side = cross(direction, cameraPosition - position);
    if (dot(side, side) <= 1e-6)
        side = float3(direction.y + 0.0001, -direction.x, 0.0);
    return normalize(side);
}

// How much a point lies hidden behind the nearest skin surface drawn into the
// cover this moment, relative to the placement's scale: 1 in front, fading
// out from a twentieth of the scale behind to a tenth.
float hiddenBehindCover(float3 position, float scale)
{
    float4 clip = project(position);
    float2 ndc = clip.xy / max(clip.w, 0.001);
    int2 pixel = int2((ndc.x + 1.0) * 0.5 * targetSize.x, (1.0 - ndc.y) * 0.5 * targetSize.y);
    float value = cover.Load(int3(pixel, 0));
    float behind = value > 0.0 ? glowDepth(position) - 1.0 / value : -1000000.0;
    return 1.0 - smoothCurve((behind - 0.05 * scale) / (0.05 * scale));
}

// The streak pieces of skins and splats.
struct StreakVertex
{
    float4 position : SV_Position;
    float2 offsets : TEXCOORD0;  // along, across (inches)
    float depth : TEXCOORD1;
    float4 colour : COLOR0;      // premultiplied by strength; alpha the darkening
    float2 size : COLOR1;        // half length, half width
};

// A streak vertex whose quad draws nothing.
StreakVertex noStreak()
{
    StreakVertex output;
    output.position = kCollapsed;
    output.offsets = float2(0.0, 0.0);
    output.depth = 0.0;
    output.colour = float4(0.0, 0.0, 0.0, 0.0);
    output.size = float2(1.0, 1.0);
    return output;
}

// Skins and splats alike: a streak with rounded ends, fading where the scene
// stands close in front of it.
float4 streakPixel(StreakVertex input) : SV_Target
{
    float halfLength = input.size.x, halfWidth = input.size.y;
    float along = input.offsets.x, across = input.offsets.y;
    float beyond = along - clamp(along, -halfLength, halfLength);
    float falloff = exp(-3.5 * (beyond * beyond + across * across) / (halfWidth * halfWidth));
    float fade = saturate((sceneDepthAt(input.position) - input.depth) / max(4.0 * halfWidth, 2.0));
    return input.colour * falloff * fade;
}

#endif
