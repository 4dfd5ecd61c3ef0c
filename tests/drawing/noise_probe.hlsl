// Test-only programs: the shared snippet's lattice hash and value noise
// written for a grid of inputs into a 32-bit float target, one input a pixel,
// for the drawing tests to hold against the CPU's.

#include "../../assets/shaders/common.hlsli"

float4 probeVertex(uint id : SV_VertexID) : SV_Position
{
    // One triangle over the whole target.
    float2 corner = float2((id << 1) & 2, id & 2);
    return float4(corner * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

// Inputs: a spread over negative and large values, the products wrapping.
int2 hashInputs(int2 pixel)
{
    return int2((pixel.x - 32) * 104729 + pixel.y, (pixel.y - 32) * 7919 - pixel.x * 613);
}

float2 noiseInput(int2 pixel)
{
    return float2(pixel.x * 0.37 - 5.1, pixel.y * 0.29 - 3.3);
}

float hashProbe(float4 position : SV_Position) : SV_Target
{
    int2 inputs = hashInputs(int2(position.xy));
    return latticeHash(inputs.x, inputs.y);
}

float noiseProbe(float4 position : SV_Position) : SV_Target
{
    return valueNoiseWrapped(noiseInput(int2(position.xy)), 7);
}
