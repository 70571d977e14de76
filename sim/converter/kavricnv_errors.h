/* kavricnv_errors.h - result codes of the converter library (kavricnv.dll).
 *
 * Every entry point except the three CREATE_*LUT_EX returns one of these;
 * the CREATE functions return a null handle instead. The values are negative
 * so that they never collide with the camera SDK's codes or the library's own
 * 0xA0... codes in a log. README.md says which call returns which.
 */
#ifndef KAVRICNV_ERRORS_H
#define KAVRICNV_ERRORS_H

#define KCNV_OK              0
#define KCNV_E_HANDLE       -1  /* null, foreign, deleted or wrong-kind table */
#define KCNV_E_POINTER      -2  /* null pixel or out-value pointer */
#define KCNV_E_SIZE         -3  /* width/height <= 0, too small, or not addressable */
#define KCNV_E_ARGUMENT     -4  /* unknown mode or phase code, constant out of range */
#define KCNV_E_UNMEASURABLE -5  /* AUTOBALANCE: no usable pixels in the region */

#endif
