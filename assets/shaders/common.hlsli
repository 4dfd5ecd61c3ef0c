// What several of our shader programs compute alike, written once.

#ifndef TSN_COMMON_HLSLI
#define TSN_COMMON_HLSLI

static const float kPi = 3.14159265;
static const float kTwoPi = 6.28318531;

// ---------------------------------------------------------------------------
// Curves
// ---------------------------------------------------------------------------

// 3x^2 - 2x^3 of x held in 0..1.
float smoothCurve(float x)
{
    x = saturate(x);
    return x * x * (3.0 - 2.0 * x);
}

// ---------------------------------------------------------------------------
// Noise
// ---------------------------------------------------------------------------

// The lattice hash of two 32-bit integers, in [0, 1). The products wrap.
float latticeHash(int a, int b)
{
    uint h = (asuint(a) * 0x8DA6B343u) ^ (asuint(b) * 0xD8163841u);
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    h ^= h >> 16;
    return float(h >> 8) * (1.0 / 16777216.0);
}

// Value noise: the four lattice values around p, blended with smooth weights.
// With wrap above 0 the x cell is taken modulo wrap, so the noise closes on
// itself after wrap cells.
float valueNoiseWrapped(float2 p, int wrap)
{
    float2 cell = floor(p);
    float2 u = p - cell;
    int x0 = int(cell.x);
    int y0 = int(cell.y);
    int x1 = x0 + 1;
    if (wrap > 0)
    {
        x0 = ((x0 % wrap) + wrap) % wrap;
        x1 = (x0 + 1) % wrap;
    }
    float2 w = u * u * (3.0 - 2.0 * u);
    float bottom = lerp(latticeHash(x0, y0), latticeHash(x1, y0), w.x);
    float top = lerp(latticeHash(x0, y0 + 1), latticeHash(x1, y0 + 1), w.x);
    return lerp(bottom, top, w.y);
}

float valueNoise(float2 p)
{
    return valueNoiseWrapped(p, 0);
}

// Two octaves, the second wrapping at twice the cells.
float twoOctaveNoise(float2 p, int wrap)
{
    return 0.65 * valueNoiseWrapped(p, wrap) + 0.35 * valueNoiseWrapped(float2(2.0 * p.x, 2.0 * p.y + 31.0), 2 * wrap);
}

// Noise around a ring of the given radius with cells of about `cellSize`
// inches: `around` runs 0 to 1 once around, so the pattern closes on itself,
// and it changes smoothly as the radius grows (blending toward twice the cells).
float ringNoise(float around, float y, float radius, float cellSize)
{
    float e = log2(max(kTwoPi * radius / cellSize, 2.0));
    int cells = int(exp2(floor(e)));
    float g = e - floor(e);
    float coarse = twoOctaveNoise(float2(cells * around, y), cells);
    float fine = twoOctaveNoise(float2(2.0 * cells * around, y), 2 * cells);
    return lerp(coarse, fine, g);
}

float fraction(float x)
{
    return x - floor(x);
}

// ---------------------------------------------------------------------------
// Boxes drawn around a ground area, their corners from the vertex id
// ---------------------------------------------------------------------------

// Corner (x, y, z) in -1..1 of vertex v (0..35) of a box of 12 triangles.
float3 boxCorner(uint v)
{
    static const uint kIndices[36] = {
        0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
        1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};
    static const float3 kCorners[8] = {
        float3(-1, -1, -1), float3(1, -1, -1), float3(1, 1, -1), float3(-1, 1, -1),
        float3(-1, -1, 1), float3(1, -1, 1), float3(1, 1, 1), float3(-1, 1, 1)};
    return kCorners[kIndices[v % 36]];
}

// ---------------------------------------------------------------------------
// The world point the game drew at a pixel
// ---------------------------------------------------------------------------

// From the camera through a pixel's centre to the far plane (not unit length).
float3 cameraRayAt(float2 pixel, float2 targetSize, float4x4 inverseViewProjection, float3 camera)
{
    float2 ndc = float2(2.0 * pixel.x / targetSize.x - 1.0, 1.0 - 2.0 * pixel.y / targetSize.y);
    float4 far = mul(inverseViewProjection, float4(ndc, 1.0, 1.0));
    return far.xyz / far.w - camera;
}

// From the pixel's centre, the game's linear depth there (distance along the
// camera's forward axis over the far plane) and the camera.
float3 worldPointAt(float2 pixel, float linearDepth, float2 targetSize,
                    float4x4 inverseViewProjection, float3 camera, float3 forward, float farPlane)
{
    float3 ray = cameraRayAt(pixel, targetSize, inverseViewProjection, camera);
    return camera + ray * (linearDepth * farPlane) / dot(ray, forward);
}

// The game's mask marks, in odd bytes of its alpha, the surfaces that take
// nothing of ours.
bool maskForbids(Texture2D<float4> mask, int2 pixel)
{
    uint maskByte = uint(mask.Load(int3(pixel, 0)).a * 255.0 + 0.5);
    return (maskByte & 1) != 0;
}

// ---------------------------------------------------------------------------
// Quads built from the vertex id, and the depths a world pixel is judged by
// ---------------------------------------------------------------------------

// The corner of a quad's vertex: two triangles over x -1..1 and y 0..1.
float2 quadCorner(uint vertexId)
{
    static const float2 corners[6] = {
        float2(-1.0, 0.0), float2(1.0, 0.0), float2(1.0, 1.0),
        float2(-1.0, 0.0), float2(1.0, 1.0), float2(-1.0, 1.0)};
    return corners[vertexId % 6];
}

// A point's depth along the camera's forward axis, in inches.
float viewDepth(float3 position, float3 cameraPosition, float3 cameraForward)
{
    return dot(position - cameraPosition, cameraForward);
}

// The scene's depth along the forward axis at this pixel, in inches: the
// game's linear depth is that distance over the far plane.
float sceneDepth(Texture2D<float> linearDepth, float4 pixelPosition, float farPlane)
{
    return linearDepth.Load(int3(pixelPosition.xy, 0)) * farPlane;
}

#endif
