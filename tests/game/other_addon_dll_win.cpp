// Stands for another addon that hooks the same slot after us.
extern "C" __declspec(dllexport) int tsnOtherAddonDetour() { return 200; }
