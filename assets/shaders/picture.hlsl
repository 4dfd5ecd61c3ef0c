// Pictures laid onto whatever surface the game drew, one box per picture: for
// every pixel the box covers, the world point the game drew there is rebuilt
// from its linear depth and the picture sampled at it in its own frame, with a
// band of the tint along its edge.

#include "common.hlsli"

cbuffer PictureConstants : register(b0)
{
    float4x4 viewProjection;         // column-major, clip = viewProjection * point
    float4x4 inverseViewProjection;
    float3 cameraPosition;           // inches, game axes
    float farPlane;
    float3 cameraForward;
    float reach;                     // inches above and below the position
    float2 targetSize;               // pixels
    float2 turn;                     // unit ground direction: the picture's up
    float3 position;
    float borderWidth;
    float halfWidth;
    float halfHeight;
    float opacity;
    float unused;
    float4 tint;
};

Texture2D<float4> mask : register(t0);
Texture2D<float> linearDepth : register(t1);
Texture2D<float4> picture : register(t2);
SamplerState pictureSampler : register(s0);

// Across the picture, left to right.
float2 widthAxis()
{
    return float2(turn.y, -turn.x);
}

float4 vertexMain(uint vertexId : SV_VertexID) : SV_Position
{
    float3 corner = boxCorner(vertexId);
    float2 ground = corner.x * halfWidth * widthAxis() + corner.y * halfHeight * turn;
    float3 world = position + float3(ground, corner.z * reach);
    return mul(viewProjection, float4(world, 1.0));
}

float4 pixelMain(float4 pixelPosition : SV_Position) : SV_Target
{
    int2 pixel = int2(pixelPosition.xy);
    float depth = linearDepth.Load(int3(pixel, 0));
    float3 world = worldPointAt(pixelPosition.xy, depth, targetSize, inverseViewProjection,
                                cameraPosition, cameraForward, farPlane);
    float3 q = world - position;
    float u = dot(q.xy, widthAxis());
    float v = dot(q.xy, turn);
    float e = min(halfWidth - abs(u), halfHeight - abs(v));  // positive inside
    float g = max(abs(ddx(e)) + abs(ddy(e)), 0.001);
    if (maskForbids(mask, pixel))
        discard;

    float2 uv = float2(u / halfWidth * 0.5 + 0.5, -v / halfHeight * 0.5 + 0.5);
    float3 shown = picture.SampleLevel(pictureSampler, uv, 0).rgb;
    float inner = smoothCurve((e - borderWidth + g) / g);
    float4 colour = tint + inner * (float4(shown, 1.0) - tint);
    float alpha = colour.a * smoothCurve((e + g) / g) * saturate((reach - abs(q.z)) / 30.0) * opacity;
    // Written so that a NaN is discarded too.
    if (!(alpha > 0.002))
        discard;
    return float4(colour.rgb, alpha);
}
