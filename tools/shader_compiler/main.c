/* Compiles one HLSL file to DXBC for the build, so the addon never compiles a
 * shader at run time: Wine's own D3DCompile cannot handle real shaders, and on
 * Windows the compiler DLL may be missing or a different version.
 *
 *   tsn_shader_compiler <input.hlsl> <entry point> <profile> <output.dxbc>
 *
 * An #include "name" is found against the folder of the file that includes it,
 * so a shared snippet is named the same way from wherever it is included.
 *
 * Messages go to stderr; the exit code is 0 only when the output was written. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vkd3d_shader.h>

/* The debug channels of vkd3d-common read their setting from this variable. */
const char *const vkd3d_dbg_env_name = "VKD3D_SHADER_DEBUG";

static int readFile(const char *path, struct vkd3d_shader_code *out)
{
    FILE *file = fopen(path, "rb");
    long size;
    char *bytes;

    if (!file)
    {
        fprintf(stderr, "shader compiler: cannot open %s\n", path);
        return 0;
    }
    if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0)
    {
        fprintf(stderr, "shader compiler: cannot read the size of %s\n", path);
        fclose(file);
        return 0;
    }
    /* One byte more for a terminator: the preprocessor is happier with one. */
    if (!(bytes = malloc((size_t)size + 1)))
    {
        fclose(file);
        return 0;
    }
    if (fread(bytes, 1, (size_t)size, file) != (size_t)size)
    {
        fprintf(stderr, "shader compiler: cannot read %s\n", path);
        free(bytes);
        fclose(file);
        return 0;
    }
    bytes[size] = 0;
    fclose(file);
    out->code = bytes;
    out->size = (size_t)size;
    return 1;
}

static int writeFile(const char *path, const struct vkd3d_shader_code *code)
{
    FILE *file = fopen(path, "wb");
    int ok;

    if (!file)
    {
        fprintf(stderr, "shader compiler: cannot create %s\n", path);
        return 0;
    }
    ok = fwrite(code->code, 1, code->size, file) == code->size;
    ok = (fclose(file) == 0) && ok;
    if (!ok)
    {
        fprintf(stderr, "shader compiler: cannot write %s\n", path);
        remove(path);
    }
    return ok;
}

/* Every file opened for this compile: the text the preprocessor hands back as
 * the parent of a nested #include, and the folder its own includes are found
 * in. A chain of includes deeper than this is taken for a loop. */
#define MAX_OPEN_FILES 64

struct openFile
{
    const void *code;
    char *folder;
};

struct includeContext
{
    const char *rootFolder;
    struct openFile files[MAX_OPEN_FILES];
    unsigned int count;
};

/* The folder part of a path, with its trailing separator ("" for none). */
static char *folderOf(const char *path)
{
    const char *slash = strrchr(path, '/'), *backslash = strrchr(path, '\\');
    const char *end = slash > backslash ? slash : backslash;
    size_t length = end ? (size_t)(end - path) + 1 : 0;
    char *folder = malloc(length + 1);

    if (folder)
    {
        memcpy(folder, path, length);
        folder[length] = 0;
    }
    return folder;
}

static int isAbsolute(const char *path)
{
    return path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':');
}

static int openInclude(const char *name, bool local, const char *parent, void *context,
        struct vkd3d_shader_code *out)
{
    struct includeContext *includes = context;
    const char *folder = includes->rootFolder;
    struct openFile *file;
    unsigned int i;
    char *path;

    (void)local;
    /* The root file has no parent text; a nested include names its parent by
     * the text this function returned for it. */
    for (i = 0; parent && i < includes->count; ++i)
    {
        if (includes->files[i].code == parent)
            folder = includes->files[i].folder;
    }
    if (includes->count == MAX_OPEN_FILES)
    {
        fprintf(stderr, "shader compiler: more than %d includes open at %s: a loop?\n", MAX_OPEN_FILES, name);
        return VKD3D_ERROR;
    }
    if (!(path = malloc(strlen(folder) + strlen(name) + 1)))
        return VKD3D_ERROR_OUT_OF_MEMORY;
    strcpy(path, isAbsolute(name) ? "" : folder);
    strcat(path, name);
    if (!readFile(path, out))
    {
        free(path);
        return VKD3D_ERROR_NOT_FOUND;
    }
    file = &includes->files[includes->count];
    file->code = out->code;
    file->folder = folderOf(path);
    free(path);
    if (!file->folder)
    {
        free((void *)out->code);
        return VKD3D_ERROR_OUT_OF_MEMORY;
    }
    ++includes->count;
    return VKD3D_OK;
}

static void closeInclude(const struct vkd3d_shader_code *code, void *context)
{
    struct includeContext *includes = context;
    unsigned int i;

    for (i = 0; i < includes->count; ++i)
    {
        if (includes->files[i].code == code->code)
        {
            free(includes->files[i].folder);
            includes->files[i] = includes->files[--includes->count];
            break;
        }
    }
    free((void *)code->code);
}

int main(int argc, char **argv)
{
    struct vkd3d_shader_hlsl_source_info hlsl = {0};
    struct vkd3d_shader_preprocess_info preprocess = {0};
    struct includeContext includes = {0};
    struct vkd3d_shader_compile_info info = {0};
    struct vkd3d_shader_code source = {0}, dxbc = {0};
    char *messages = NULL;
    int result, ok;

    if (argc != 5)
    {
        fprintf(stderr, "usage: %s <input.hlsl> <entry point> <profile> <output.dxbc>\n", argv[0]);
        return 2;
    }
    if (!readFile(argv[1], &source))
        return 1;
    if (!(includes.rootFolder = folderOf(argv[1])))
        return 1;

    preprocess.type = VKD3D_SHADER_STRUCTURE_TYPE_PREPROCESS_INFO;
    preprocess.pfn_open_include = openInclude;
    preprocess.pfn_close_include = closeInclude;
    preprocess.include_context = &includes;

    hlsl.type = VKD3D_SHADER_STRUCTURE_TYPE_HLSL_SOURCE_INFO;
    hlsl.entry_point = argv[2];
    hlsl.profile = argv[3];
    hlsl.next = &preprocess;

    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.next = &hlsl;
    info.source = source;
    info.source_type = VKD3D_SHADER_SOURCE_HLSL;
    info.target_type = VKD3D_SHADER_TARGET_DXBC_TPF;
    info.log_level = VKD3D_SHADER_LOG_WARNING;
    info.source_name = argv[1];

    result = vkd3d_shader_compile(&info, &dxbc, &messages);
    if (messages && *messages)
        fputs(messages, stderr);
    vkd3d_shader_free_messages(messages);
    free((void *)source.code);
    free((void *)includes.rootFolder);

    if (result < 0)
    {
        fprintf(stderr, "shader compiler: %s (%s, %s) did not compile: error %d\n", argv[1], argv[2], argv[3],
                result);
        return 1;
    }
    ok = writeFile(argv[4], &dxbc);
    vkd3d_shader_free_shader_code(&dxbc);
    return ok ? 0 : 1;
}
