/**
 * A native call of {@link Camera} answered a non-zero result code. Unchecked:
 * the native methods themselves never throw, the client turns their codes
 * into this exception.
 */
public class CameraException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final String operation;
    private final int code;

    public CameraException(String operation, int code) {
        // SDK codes carry their number in the name already.
        super(operation + " failed: " + ResultCodes.describe(code)
              + (ResultCodes.isLibraryCode(code) ? String.format(" (%d, 0x%08X)", code, code) : ""));
        this.operation = operation;
        this.code = code;
    }

    /** The native method that failed, e.g. "SetUpCamera". */
    public String operation() { return operation; }

    /** The result code as the native method answered it. */
    public int code() { return code; }

    /** The code's readable name ({@link ResultCodes#describe}). */
    public String codeName() { return ResultCodes.describe(code); }
}
