// Textured, coloured triangles: on the screen from draw-list vertices (texts and
// screen shapes against the world atlas), and standing in the world (texts in the
// world). Either may hide where the game's world stands in front of it, judged
// against the game's linear depth; the text then fades out over 8 inches.

cbuffer QuadConstants : register(b0)
{
    float2 targetSize;        // pixels
    float farPlane;           // linear depth * farPlane = inches along the view
    float screenDepth;        // screen batches: inches along the view, 0 or less: no test
    float4x4 viewProjection;  // world batches from here on
    float3 cameraPosition;
    float depthMode;          // 0 none, otherwise against the linear depth
    float3 cameraForward;
    float unused;
};

Texture2D atlas : register(t0);
Texture2D<float> linearDepth : register(t1);
SamplerState atlasSampler : register(s0);

struct ScreenIn
{
    float2 position : POSITION;
    float2 uv : TEXCOORD;
    float4 colour : COLOR;
};

struct ScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

struct WorldIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD;
    float4 colour : COLOR;
};

struct WorldOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
    float distance : TEXCOORD1;  // inches along the camera's forward axis
};

// 1 where the world stands behind the distance, falling to 0 over 8 inches in front.
float uncovered(float4 pixel, float distance)
{
    // The linear depth is the world's size, which the interface's targets of the
    // last moments are not when the game renders the world at another scale:
    // the texel is the one at the pixel's place in the view.
    uint width, height;
    linearDepth.GetDimensions(width, height);
    int2 texel = int2(pixel.xy / targetSize * float2(width, height));
    float world = linearDepth.Load(int3(texel, 0)) * farPlane;
    return saturate(1.0 + 0.125 * (world - distance));
}

ScreenOut screenVertex(ScreenIn input)
{
    ScreenOut output;
    output.position = float4(2.0 * input.position.x / targetSize.x - 1.0,
                             1.0 - 2.0 * input.position.y / targetSize.y, 0.0, 1.0);
    output.uv = input.uv;
    output.colour = input.colour;
    return output;
}

float4 screenPixel(ScreenOut input) : SV_Target
{
    float4 colour = atlas.Sample(atlasSampler, input.uv) * input.colour;
    if (screenDepth > 0.0)
        colour.a *= uncovered(input.position, screenDepth);
    return colour;
}

WorldOut worldVertex(WorldIn input)
{
    WorldOut output;
    output.position = mul(viewProjection, float4(input.position, 1.0));
    output.uv = input.uv;
    output.colour = input.colour;
    output.distance = dot(input.position - cameraPosition, cameraForward);
    return output;
}

float4 worldPixel(WorldOut input) : SV_Target
{
    float4 colour = atlas.Sample(atlasSampler, input.uv) * input.colour;
    if (depthMode != 0.0)
        colour.a *= uncovered(input.position, input.distance);
    return colour;
}
