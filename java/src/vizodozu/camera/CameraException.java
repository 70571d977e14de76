package vizodozu.camera;

/**
 * A native call of {@link Camera} answered a non-zero result code. Unchecked:
 * the native methods themselves never throw, the client turns their codes
 * into this exception.
 */
public class CameraException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The native method that answered the code. */
    private final String operation;
    /** The result code it answered. */
    private final int code;

    /**
     * An exception for a native method's answer.
     *
     * @param operation the native method that answered, e.g. "SetUpCamera"
     * @param code the result code it answered
     */
    public CameraException(String operation, int code) {
        // SDK codes carry their number in the name already.
        super(operation + " failed: " + ResultCodes.describe(code)
              + (ResultCodes.isLibraryCode(code) ? String.format(" (%d, 0x%08X)", code, code) : ""));
        this.operation = operation;
        this.code = code;
    }

    /**
     * The native method that failed.
     *
     * @return its name, e.g. "SetUpCamera"
     */
    public String operation() { return operation; }

    /**
     * The result code.
     *
     * @return the code as the native method answered it
     */
    public int code() { return code; }

    /**
     * The code's readable name.
     *
     * @return {@link ResultCodes#describe} of the code
     */
    public String codeName() { return ResultCodes.describe(code); }
}
