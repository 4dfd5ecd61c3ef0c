// Glowing lines: one quad a record, laid along the line and turned to face
// the camera, with a bright core and a soft halo that darken what lies behind.

#include "glow.hlsli"

struct LineVertex
{
    float4 position : SV_Position;
    float2 coordinates : TEXCOORD0;  // along from the first point, across (inches)
    float depth : TEXCOORD1;
    float4 colour : COLOR0;          // colour, intensity
    float4 shape : COLOR1;           // length, half width, opacity
};

LineVertex lineVertex(uint id : SV_VertexID)
{
    uint item = id / 6;
    float2 corner = quadCorner(id);
    float4 from = itemPart(item, 0);  // from, width
    float4 to = itemPart(item, 1);    // to, intensity
    float4 colour = itemPart(item, 2);  // colour, opacity

    float3 span = to.xyz - from.xyz;
    float len = length(span);
    float halfWidth = max(0.1, from.w);
    float along = corner.y * (len + 2.0 * halfWidth) - halfWidth;
    float across = halfWidth * corner.x;
    // Coincident ends: a round spot, its quad laid along x.
    float3 axis = len > 0.001 ? span / len : float3(1.0, 0.0, 0.0);
    float3 onAxis = from.xyz + axis * along;
    float3 world = onAxis + sideOf(axis, onAxis) * across;

    LineVertex output;
    output.position = project(world);
    output.coordinates = float2(along, across);
    output.depth = glowDepth(world);
    output.colour = float4(colour.rgb, to.w);
    output.shape = float4(len, halfWidth, colour.w, 0.0);
    return output;
}

float4 linePixel(LineVertex input) : SV_Target
{
    float len = input.shape.x, halfWidth = input.shape.y, opacity = input.shape.z;
    float beyond = input.coordinates.x - clamp(input.coordinates.x, 0.0, len);
    float q = (beyond * beyond + input.coordinates.y * input.coordinates.y) / (halfWidth * halfWidth);
    float halo = exp(-4.5 * q);
    float core = exp(-30.0 * q);
    float inFront = saturate((sceneDepthAt(input.position) - input.depth) / 8.0);
    float3 light = (input.colour.rgb * halo + 0.6 * core) * input.colour.a;
    return float4(light, halo * opacity) * inFront;
}
