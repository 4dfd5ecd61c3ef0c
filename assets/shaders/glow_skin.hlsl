// Skins: a mesh of the pack drawn only as the glowing line of its silhouette.
// The cover pass writes, per pixel, 1 / depth of the nearest skin surface of
// the moment; the outline pass finds where each outline triangle crosses from
// facing the camera to facing away, draws a jittered streak there and hides
// it where a nearer skin surface covers it.
//
// The pack data (vertex shader resource 1): vertex i is elements 2i (position)
// and 2i + 1 (normal); triangle j is element 2 x vertex count + j (three vertex
// indices as floats, then the strength of its outline).

#include "glow.hlsli"

uint skinTriangles()
{
    return max(1u, uint(round(itemPart(0, 5).w)));
}

uint skinVertices()
{
    return uint(round(itemPart(0, 6).y));
}

float4 skinTriangle(uint triangle)
{
    return packData.Load(int(2u * skinVertices() + triangle));
}

uint cornerIndex(float4 triangle, uint corner)
{
    float index = corner == 0 ? triangle.x : (corner == 1 ? triangle.y : triangle.z);
    return uint(round(index));
}

struct CoverVertex
{
    float4 position : SV_Position;
    float depth : TEXCOORD0;
};

CoverVertex coverVertex(uint id : SV_VertexID)
{
    uint triangle = id / 3;
    uint triangles = skinTriangles();
    Placement placement = placementOf(triangle / triangles);
    uint index = cornerIndex(skinTriangle(triangle % triangles), id % 3);
    float3 world = placePoint(placement, packData.Load(int(2u * index)).xyz);

    CoverVertex output;
    output.position = project(world);
    output.depth = glowDepth(world);
    return output;
}

float coverPixel(CoverVertex input) : SV_Target
{
    return 1.0 / max(input.depth, 1.0);
}

StreakVertex outlineVertex(uint id : SV_VertexID)
{
    StreakVertex output = noStreak();

    uint quad = id / 6;
    float2 corner = quadCorner(id);
    uint outlines = max(1u, uint(round(itemPart(0, 5).y)));
    uint copies = passMode > 1.5 ? 2u : 1u;
    uint k = quad / outlines;
    uint item = k / copies;
    float copy = float(k % copies);
    Placement placement = placementOf(item);
    float4 colour = itemPart(item, 4);  // colour, intensity
    float4 values = itemPart(item, 5);  // opacity, outline count, seed, set size
    float4 more = itemPart(item, 6);    // tail, vertex count, width, jitter
    float jitterRate = itemPart(item, 7).w;
    float seed = values.z;

    float4 triangle = skinTriangle(quad % outlines);
    uint3 index = uint3(cornerIndex(triangle, 0), cornerIndex(triangle, 1), cornerIndex(triangle, 2));
    float3 p0 = placePoint(placement, packData.Load(int(2u * index.x)).xyz);
    float3 p1 = placePoint(placement, packData.Load(int(2u * index.y)).xyz);
    float3 p2 = placePoint(placement, packData.Load(int(2u * index.z)).xyz);
    float3 n0 = placeVector(placement, packData.Load(int(2u * index.x + 1u)).xyz);
    float3 n1 = placeVector(placement, packData.Load(int(2u * index.y + 1u)).xyz);
    float3 n2 = placeVector(placement, packData.Load(int(2u * index.z + 1u)).xyz);
    float3 facing = float3(dot(n0, cameraPosition - p0), dot(n1, cameraPosition - p1), dot(n2, cameraPosition - p2));
    bool3 front = facing > 0.0;
    if (front.x == front.y && front.y == front.z)
        return output;  // no silhouette crosses this triangle

    // The corner whose facing differs from both others comes first.
    if (front.y != front.x && front.y != front.z)
    {
        float3 p = p0; p0 = p1; p1 = p2; p2 = p;
        float3 n = n0; n0 = n1; n1 = n2; n2 = n;
        facing = facing.yzx;
    }
    else if (!(front.x != front.y && front.x != front.z))
    {
        float3 p = p0; p0 = p2; p2 = p1; p1 = p;
        float3 n = n0; n0 = n2; n2 = n1; n1 = n;
        facing = facing.zxy;
    }
    float toNext = facing.x - facing.y;
    float toLast = facing.x - facing.z;
    float t1 = saturate(facing.x / (abs(toNext) <= 1e-9 ? 1.0 : toNext));
    float t2 = saturate(facing.x / (abs(toLast) <= 1e-9 ? 1.0 : toLast));
    float3 a = lerp(p0, p1, t1);
    float3 b = lerp(p0, p2, t2);
    float3 normal = lerp(n0, n1, t1) + lerp(n0, n2, t2);
    normal = dot(normal, normal) > 1e-9 ? normalize(normal) : float3(0.0, 0.0, -1.0);

    float3 middle = (a + b) * 0.5;
    float3 halfSpan = (b - a) * 0.5;
    float halfLength = length(halfSpan);
    float3 direction = halfLength > 0.0001 ? halfSpan / halfLength : float3(0.0, 0.0, 1.0);
    float scale = max(0.001, length(placement.c0.xyz));
    float3 local = (middle - placement.c3.xyz) / scale;

    // Lifted off the surface by a wobble of its own, and re-jittered jitterRate times a second.
    float wobble = sin(dot(local, float3(-3.1, 4.3, 2.9)) + seed) * sin(dot(local, float3(7.3, 5.1, 6.7)) + 1.7 * copy);
    float tick = floor(clock * jitterRate);
    float lift = (copy < 0.5 ? 0.012 * wobble : 0.035 * (0.35 + 0.65 * wobble)) +
                 more.w * sin(dot(local, float3(6.1, 7.7, 5.3)) + 2.1 * tick + 1.3 * copy);
    middle += normal * lift * scale;

    float3 side = sideOf(direction, middle);
    float perInch = pixelsPerInch(middle, side);
    float variation = 0.5 + 0.5 * sin(dot(local, float3(4.1, 3.3, 5.2)) + 2.3 * copy + seed) *
                                sin(dot(local, float3(-2.7, 3.9, 1.8)) + 0.2 * tick);
    float halfWidth = 0.006 * scale * more.z * (0.4 + 2.6 * variation * variation);
    float drawnWidth = max(0.75 / perInch, halfWidth);

    // Judged two and a half pixels off the surface, outside the skin's own silhouette.
    float hide = hiddenBehindCover(middle + normal * 2.5 / perInch, scale);

    int3 cell = int3(floor(4.0 * local)) + int(17.0 * copy);
    float gap = latticeHash(31 * cell.z + cell.x, cell.y) < 0.45 * (1.0 - variation) + 0.2 * copy ? 0.1 : 1.0;
    float strength = hide * gap * (0.4 + 0.8 * variation) * (1.0 - 0.5 * copy) * (halfWidth / drawnWidth) *
                     triangle.w * (0.7 + 0.3 * seed / 16777216.0);
    float depth = glowDepth(middle);
    if (!(strength > 0.0) || depth <= 0.0)
        return output;

    float along = (drawnWidth + halfLength) * (2.0 * corner.y - 1.0);
    float across = drawnWidth * corner.x;
    float3 world = middle + direction * along + side * across;
    output.position = project(world);
    output.offsets = float2(along, across);
    output.depth = glowDepth(world);
    output.colour = float4(colour.rgb * colour.w * strength, strength * values.x);
    output.size = float2(halfLength, drawnWidth);
    return output;
}
