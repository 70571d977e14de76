package vizodozu.camera;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.UndeclaredThrowableException;

/**
 * The native class {@code VedivuduZuduro_}, reached from this package. The
 * library's JNI names fix that class in the default package, which code in a
 * package cannot name; so its constructor and methods are looked up here once,
 * as method handles typed on {@code Object}, and every call goes through them.
 * The class is taken from the class loader of this one (the same jar), which
 * is also the loader the library is bound to.
 */
final class NativeCamera {
    private static final String CLASS_NAME = "VedivuduZuduro_";

    /** Elements of the settings array, as the native class declares them. */
    static final int SETTINGS_LENGTH;

    private static final MethodHandle CONSTRUCTOR;
    private static final MethodHandle LOAD_FROM;
    private static final MethodHandle INIT_CAMERA;
    private static final MethodHandle SET_UP_CAMERA;
    private static final MethodHandle RUN_COC_AS_VIDEO;
    private static final MethodHandle STOP_COC;
    private static final MethodHandle RELEASE_CAMERA;
    private static final MethodHandle ACQUIRE;
    private static final MethodHandle ACQUIRE8;
    private static final MethodHandle ACQUIRE_RGB;
    private static final MethodHandle AUTO_MIN_MAX;
    private static final MethodHandle WHITE_BALANCE;
    private static final MethodHandle QRY_CAM_RAM;
    private static final MethodHandle LOAD_CAM_RAM;

    static {
        try {
            Class<?> type = Class.forName(CLASS_NAME, false, NativeCamera.class.getClassLoader());
            MethodHandles.Lookup lookup = MethodHandles.lookup();
            SETTINGS_LENGTH = type.getField("SETTINGS_LENGTH").getInt(null);
            CONSTRUCTOR = lookup.findConstructor(type, MethodType.methodType(void.class))
                                .asType(MethodType.methodType(Object.class));
            LOAD_FROM = lookup.findStatic(type, "loadFrom", MethodType.methodType(void.class, String.class));
            INIT_CAMERA = method(lookup, type, "InitCamera", int[].class);
            SET_UP_CAMERA = method(lookup, type, "SetUpCamera", int.class, int[].class);
            RUN_COC_AS_VIDEO = method(lookup, type, "RunCOCAsVIDEO", int.class);
            STOP_COC = method(lookup, type, "StopCOC", int.class);
            RELEASE_CAMERA = method(lookup, type, "ReleaseCamera", int.class);
            ACQUIRE = method(lookup, type, "Acquire", int.class, short[].class, boolean.class);
            ACQUIRE8 = method(lookup, type, "Acquire8", int.class, byte[].class, boolean.class);
            ACQUIRE_RGB = method(lookup, type, "AcquireRGB", int.class, int[].class, boolean.class);
            AUTO_MIN_MAX = method(lookup, type, "AutoMinMax", int[].class, int.class, int[].class);
            WHITE_BALANCE = method(lookup, type, "WhiteBalance", int[].class, int[].class);
            QRY_CAM_RAM = method(lookup, type, "QryCamRam", int[].class);
            LOAD_CAM_RAM = method(lookup, type, "LoadCamRam", int.class, int.class, int.class, short[].class);
        } catch (ReflectiveOperationException e) {
            throw new LinkageError("the class " + CLASS_NAME + " is missing or differs from this client's: " + e, e);
        }
    }

    /** An instance method of the native class, its receiver typed as Object. */
    private static MethodHandle method(MethodHandles.Lookup lookup, Class<?> type, String name, Class<?> result,
                                       Class<?>... parameters) throws ReflectiveOperationException {
        MethodType methodType = MethodType.methodType(result, parameters);
        return lookup.findVirtual(type, name, methodType).asType(methodType.insertParameterTypes(0, Object.class));
    }

    private final Object camera;

    NativeCamera() {
        try {
            camera = (Object) CONSTRUCTOR.invokeExact();
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    /** Loads the library file of the folder into this JVM (no checks; see {@link LibraryFolder}). */
    static void loadFrom(String folder) {
        try {
            LOAD_FROM.invokeExact(folder);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    // The native methods never throw; what can arrive here is an Error of the
    // JVM (an unbound native method, memory), passed on as it is.
    private static RuntimeException unchecked(Throwable t) {
        if (t instanceof Error) throw (Error) t;
        if (t instanceof RuntimeException) return (RuntimeException) t;
        return new UndeclaredThrowableException(t);
    }

    int[] initCamera() {
        try {
            return (int[]) INIT_CAMERA.invokeExact(camera);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int setUpCamera(int[] settings) {
        try {
            return (int) SET_UP_CAMERA.invokeExact(camera, settings);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int runCocAsVideo() {
        try {
            return (int) RUN_COC_AS_VIDEO.invokeExact(camera);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int stopCoc() {
        try {
            return (int) STOP_COC.invokeExact(camera);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int releaseCamera() {
        try {
            return (int) RELEASE_CAMERA.invokeExact(camera);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int acquire(short[] image, boolean newFrame) {
        try {
            return (int) ACQUIRE.invokeExact(camera, image, newFrame);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int acquire8(byte[] image, boolean newFrame) {
        try {
            return (int) ACQUIRE8.invokeExact(camera, image, newFrame);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int acquireRgb(int[] image, boolean newFrame) {
        try {
            return (int) ACQUIRE_RGB.invokeExact(camera, image, newFrame);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int[] autoMinMax(int useAreaThreshold, int[] region) {
        try {
            return (int[]) AUTO_MIN_MAX.invokeExact(camera, useAreaThreshold, region);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int[] whiteBalance(int[] region) {
        try {
            return (int[]) WHITE_BALANCE.invokeExact(camera, region);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int[] qryCamRam() {
        try {
            return (int[]) QRY_CAM_RAM.invokeExact(camera);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }

    int loadCamRam(int segment, int imageNumber, short[] pixels) {
        try {
            return (int) LOAD_CAM_RAM.invokeExact(camera, segment, imageNumber, pixels);
        } catch (Throwable t) {
            throw unchecked(t);
        }
    }
}
