// Glowing walls: a ring-shaped crest lying on the ground inside the wall's
// radius (128 columns around, 12 rows inward), with rising ridges, a rim lit
// from the side and foam at its foot.

#include "glow.hlsli"

struct WallVertex
{
    float4 position : SV_Position;
    float2 coordinates : TEXCOORD0;  // around (0..1), inward (0 at the radius)
    float depth : TEXCOORD1;
    float3 normal : TEXCOORD2;
    float3 world : TEXCOORD3;
    float4 colour : COLOR0;          // first colour, first intensity
    float4 shape : COLOR1;           // radius, inward extent, first and second opacity
    float4 second : COLOR2;          // second colour x second intensity, 97 x centre phase
};

// Crest height over the way in: up to full height at 30 %, down to 0 at the inner edge.
float crestProfile(float v)
{
    return v < 0.3 ? smoothCurve(min(v / 0.3, 1.0)) : 1.0 - smoothCurve(max((v - 0.3) / 0.7, 0.0));
}

WallVertex wallVertex(uint id : SV_VertexID)
{
    uint item = id / 9216;
    uint cell = (id % 9216) / 6;
    float2 corner = quadCorner(id);
    float4 centre = itemPart(item, 0);  // centre, radius
    float4 shape = itemPart(item, 1);   // height, thickness, first intensity, first opacity
    float4 first = itemPart(item, 2);   // first colour, second opacity
    float4 second = itemPart(item, 3);  // second colour, second intensity

    float column = float(cell % 128) + (corner.x + 1.0) * 0.5;
    float row = float(cell / 128) + corner.y;
    float angle = kTwoPi * column / 128.0;
    float around = column / 128.0;
    float v = pow(row / 12.0, 1.8);
    float radius = centre.w;
    float extent = min(radius, max(1.0, shape.x));
    float phase = 97.0 * centrePhase(centre.xyz);
    float crest = shape.y * (1.0 + 0.25 * (2.0 * valueNoiseWrapped(float2(0.375 * column + 0.3 * clock, phase), 48) - 1.0));
    float3 radial = float3(cos(angle), sin(angle), 0.0);
    float3 world = centre.xyz + radial * (radius - v * extent) - float3(0.0, 0.0, crestProfile(v) * crest);
    float slope = 50.0 * crest * (crestProfile(saturate(v - 0.01)) - crestProfile(saturate(v + 0.01))) / extent;
    float3 normal = normalize(-slope * radial + float3(0.0, 0.0, -1.0));

    WallVertex output;
    output.position = project(world);
    output.coordinates = float2(around, v);
    output.depth = glowDepth(world);
    output.normal = normal;
    output.world = world;
    output.colour = float4(first.rgb, shape.z);
    output.shape = float4(radius, extent, shape.w, first.w);
    output.second = float4(second.rgb * second.w, phase);
    return output;
}

float ridge(float noise, float power)
{
    return pow(max(0.0, 1.0 - abs(2.0 * noise - 1.0)), power);
}

float4 wallPixel(WallVertex input) : SV_Target
{
    float around = input.coordinates.x, v = input.coordinates.y;
    float radius = input.shape.x, extent = input.shape.y;
    float age = input.shape.w;  // the callers' second opacity: how old the wave is
    float phase = input.second.w;
    float profile = crestProfile(v);

    float rising = (v * extent + 140.0 * clock) / 70.0 + phase;
    float n1 = ringNoise(around, rising, radius, 70.0);
    float n2 = ringNoise(around, 2.0 * rising + 53.0, radius, 35.0);
    float n3 = ringNoise(around, v * extent / 18.0 + 0.5 * clock + 31.0, radius, 18.0);

    float3 colour = input.colour.rgb;
    float intensity = input.colour.a;
    float ridges = max(ridge(n1, 10.0), 0.6 * ridge(n2, 14.0)) * profile * (1.0 - 0.6 * age);
    float3 part1 = colour * intensity * ridges;

    float3 ray = normalize(input.world - cameraPosition);
    float facing = 1.0 - abs(dot(ray, normalize(input.normal)));
    float rim = (0.5 + 0.5 * facing * facing * facing) * (0.3 + 0.7 * profile) *
                (1.0 - smoothCurve(4.0 * (v - 0.75))) * (1.0 - 0.7 * age);
    float3 part2 = (colour * colour + profile * (colour - colour * colour)) * intensity * rim;

    float foam = smoothCurve((n3 - (0.35 + 0.45 * age)) / (0.4 - 0.25 * age)) * (1.0 - smoothCurve(5.0 * (v - 0.3)));
    float3 part3 = input.second.rgb * foam;

    float alpha = saturate((rim + 0.6 * foam) * input.shape.z);
    float foot = smoothCurve((v - 0.06 * (n3 - 0.5)) / 0.06);
    float fade = saturate((sceneDepthAt(input.position) - input.depth) / 16.0);
    return float4(part1 + part2 + part3, alpha) * foot * fade;
}
