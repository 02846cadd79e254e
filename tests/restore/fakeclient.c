/* Stand-in client libraries for the loader tests: one without the service
 * calls (no isc_rollback_retaining), one without isc_sqlcode. */
#include <ibase.h>

ISC_LONG isc_vax_integer(const ISC_SCHAR* p, short n) {
    (void)p;
    return n;
}

#ifndef WITHOUT_SQLCODE
ISC_LONG isc_sqlcode(const ISC_STATUS* s) {
    (void)s;
    return 0;
}
#endif

void isc_sql_interprete(short code, ISC_SCHAR* buffer, short size) {
    (void)code;
    (void)size;
    buffer[0] = 0;
}

ISC_LONG fb_interpret(ISC_SCHAR* buffer, unsigned int size, const ISC_STATUS** cursor) {
    (void)size;
    (void)cursor;
    buffer[0] = 0;
    return 0;
}
