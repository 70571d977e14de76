/* sim_errors.h - the simulated camera SDK's result codes.
 *
 * 0 is success. Every error has bit 31 set, a group in bits 16-23 and a number
 * within the group in the low 16 bits, so a code read in a log tells at once
 * what kind of thing went wrong. The library never interprets them; tests and
 * the README do.
 */
#ifndef VIZODOZU_SIM_ERRORS_H
#define VIZODOZU_SIM_ERRORS_H

#include <stdint.h>

/* Group 0x01: an argument the camera cannot take. */
#define SIM_ERR_INVALID_PARAMETER   0x80010001u /* null pointer or malformed argument */
#define SIM_ERR_WRONG_STRUCT_SIZE   0x80010002u /* record structSize (or size argument) not the expected one */
#define SIM_ERR_VALUE_OUT_OF_RANGE  0x80010003u /* a mode, timebase, rate, factor, setpoint... the camera does not offer */

/* Group 0x02: the camera is not in a state for this call. */
#define SIM_ERR_INVALID_HANDLE      0x80020001u /* not the handle of the open camera (or no camera open) */
#define SIM_ERR_NO_CAMERA           0x80020002u /* no camera with that number */
#define SIM_ERR_CAMERA_BUSY         0x80020003u /* the camera is already open under another handle */
#define SIM_ERR_RECORDING           0x80020004u /* refused while the camera records */
#define SIM_ERR_NOT_ARMED           0x80020005u /* recording needs a camera armed since its last settings change */

/* Group 0x03: Kavri_ArmCamera found the settings inconsistent. */
#define SIM_ERR_ARM_ROI             0x80030001u /* ROI empty or outside the binned sensor */
#define SIM_ERR_ARM_ROI_STEP        0x80030002u /* ROI corner off the ROI step grid */
#define SIM_ERR_ARM_BINNING         0x80030003u /* binning outside 1..maximum */
#define SIM_ERR_ARM_EXPOSURE        0x80030004u /* exposure or delay outside the camera's range */

/* Group 0x04: buffers. */
#define SIM_ERR_BUFFER_NUMBER       0x80040001u /* no buffer with that number */
#define SIM_ERR_BUFFER_SIZE         0x80040002u /* size 0 or above the limit, or too small for the image */
#define SIM_ERR_NO_FREE_BUFFER      0x80040003u /* every buffer number is in use */
#define SIM_ERR_BUFFER_QUEUED       0x80040004u /* the buffer is queued: free, resize or readout refused */
#define SIM_ERR_NO_MEMORY           0x80040005u /* memory or event could not be created */

/* Group 0x05: recorder memory. */
#define SIM_ERR_SEGMENT             0x80050001u /* segment number not 1..4 */
#define SIM_ERR_IMAGE_NUMBER        0x80050002u /* no valid image with that number in the segment */
#define SIM_ERR_RAM_SIZE            0x80050003u /* segment sizes add up to more than the camera RAM */

/* Group 0x0F: not offered. */
#define SIM_ERR_NOT_SUPPORTED       0x800F0001u /* entry point or feature not offered by the simulator */

#endif /* VIZODOZU_SIM_ERRORS_H */
