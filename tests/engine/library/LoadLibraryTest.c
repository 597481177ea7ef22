/* Loads the engine library by name, as a program that imports it would find it, checks that
 * all 22 functions resolve, makes a Buy round trip through the engine's own worker, and checks
 * that unloading the library leaves no thread behind. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int failures = 0;
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static const char* const kNames[] = {
    "_Shared",           "_ResetAction",    "_SetLotSize",  "_SetOrderPrice",
    "_SetStopLoss",      "_SetTakeProfit",  "_SetOrder",    "_SetBuy",
    "_SetSell",          "_SetModify",      "_SetClose",    "_SetPause",
    "_SetBreakeven",     "_TotalPositions", "_TotalOrders", "_MaxPositions",
    "_MaxOrders",        "_PositionTicket", "_OrderTicket", "_SetSelectedPosition",
    "_SetSelectedOrder", "_Digits",
};

/* ISO C has no cast from an object pointer to a function pointer; copy the bits. */
static void* sym(void* lib, const char* name, void* fp, size_t size) {
    void* p = dlsym(lib, name);
    if (p != NULL) memcpy(fp, &p, size);
    return p;
}
#define BIND(lib, var) sym(lib, &(#var)[1], &var, sizeof var) /* "p_Name" -> "_Name" */

static int threads(void) {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (d == NULL) return -1;
    for (struct dirent* e; (e = readdir(d)) != NULL;)
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

static void sleepMs(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

/* Arguments, all optional: the expected _Shared, the expected _Digits, and a text the journal
 * must hold; they let one program check the library under different settings. */
int main(int argc, char** argv) {
    int expectShared = argc > 1 ? atoi(argv[1]) : 1;
    int expectDigits = argc > 2 ? atoi(argv[2]) : 5;
    const char* expectJournal = argc > 3 ? argv[3] : "engine started: seed 1,";
    const char* journal = getenv("VORANDEL_ENGINE_JOURNAL");
    if (journal != NULL) unlink(journal);
    int threadsBefore = threads();

    void* lib = dlopen("libVorandel.so", RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        if (dlsym(lib, kNames[i]) == NULL) {
            fprintf(stderr, "missing export %s\n", kNames[i]);
            ++failures;
        }
    }

    uint8_t (*p_Shared)(void) = NULL;
    void (*p_ResetAction)(void) = NULL;
    void (*p_SetLotSize)(double) = NULL;
    void (*p_SetBuy)(uint8_t) = NULL;
    int32_t (*p_TotalPositions)(void) = NULL;
    int64_t (*p_PositionTicket)(int32_t) = NULL;
    int32_t (*p_Digits)(void) = NULL;
    BIND(lib, p_Shared);
    BIND(lib, p_ResetAction);
    BIND(lib, p_SetLotSize);
    BIND(lib, p_SetBuy);
    BIND(lib, p_TotalPositions);
    BIND(lib, p_PositionTicket);
    BIND(lib, p_Digits);
    if (failures > 0) return 1;

    CHECK(p_Shared() == expectShared);
    CHECK(p_Digits() == expectDigits);
    CHECK(p_TotalPositions() == 0);
    CHECK(p_PositionTicket(1) == 0);

    p_ResetAction();
    p_SetLotSize(0.1);
    p_SetBuy(1);
    /* The engine executes on its own time: a limit far beyond any latency set here, which only
     * a fault reaches, even on a loaded machine under a sanitizer. */
    for (int waited = 0; p_TotalPositions() == 0 && waited < 20000; waited += 2)
        sleepMs(2);
    CHECK(p_TotalPositions() == 1);
    int64_t ticket = p_PositionTicket(1);
    CHECK(ticket > 0);
    CHECK(p_PositionTicket(2) == 0);
    CHECK(p_PositionTicket(0) == 0);

    CHECK(dlclose(lib) == 0);
    /* Unloading stops and joins the worker: no thread is left running in unmapped code. */
    CHECK(threads() == threadsBefore);

    if (journal != NULL) {
        char expect[64];
        snprintf(expect, sizeof expect, "ticket %lld: position opened", (long long)ticket);
        FILE* f = fopen(journal, "r");
        CHECK(f != NULL);
        if (f != NULL) {
            static char text[1 << 16];
            size_t n = fread(text, 1, sizeof text - 1, f);
            text[n] = '\0';
            fclose(f);
            CHECK(strstr(text, expectJournal) != NULL);
            CHECK(strstr(text, expect) != NULL);
        }
    }
    if (failures == 0) printf("ok: ticket %lld\n", (long long)ticket);
    return failures == 0 ? 0 : 1;
}
