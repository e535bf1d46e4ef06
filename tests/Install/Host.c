/* A host built outside the tree against the installed engine: it links the
 * library, takes the function table, asks for the adapter count (which goes
 * through the platform library) and frees the table. Exit status 0 is success. */
#include <DoZevivArerAz.h>
#include <stdio.h>

int main(void) {
    VcInterface* table = QvvcGetInterface();
    if (!table || !table->VcFreeInterface || !table->VcEnumAdapters) {
        fprintf(stderr, "no function table\n");
        return 1;
    }
    uint32_t count = 12345;
    const int32_t status = table->VcEnumAdapters(NULL, &count);
    table->VcFreeInterface(table);
    if (status != VideoStatus_BufferTooSmall || count == 12345) {
        fprintf(stderr, "adapter count query answered %d with count %u\n", (int)status, (unsigned)count);
        return 1;
    }
    printf("host ok: %u adapters\n", (unsigned)count);
    return 0;
}
