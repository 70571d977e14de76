package vizodozu.camera;

import java.io.File;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.util.Locale;

/**
 * Checks a library folder before the JVM is asked to load from it: the folder
 * must hold {@value #LIBRARY} and the two vendor libraries it loads, each
 * built for the machine this JVM runs on. A JVM answers a library of the
 * other width only with "Can't load IA 32-bit .dll on a AMD 64-bit platform"
 * (or the reverse), and the library finds a vendor library of the wrong width
 * only when the camera is opened; this check names the folder, what it holds
 * and what this JVM needs instead.
 *
 * <p>A library file's machine comes from its header: the PE header's machine
 * field on Windows (0x14C for 32-bit x86, 0x8664 for x86-64), the ELF header's
 * class and machine on Linux. {@link Camera#open} runs {@link #check} before
 * it loads the library.
 */
public final class LibraryFolder {
    /** The file name of the native library. */
    public static final String LIBRARY = "VizodozuCameraNative.dll";
    /** The file name of the camera SDK, which the library loads from its own folder. */
    public static final String CAMERA_SDK = "Ymra_cam.dll";
    /** The file name of the converter library, which the library loads from its own folder. */
    public static final String CONVERTER = "kavricnv.dll";

    private LibraryFolder() {}

    /**
     * Checks that the folder holds the library and both vendor libraries, each
     * built for this JVM's operating system and processor.
     *
     * @param folder the folder the library is to be loaded from
     * @throws UnsatisfiedLinkError naming the folder, what it holds and what this JVM needs
     */
    public static void check(String folder) {
        check(folder, Machine.ofThisJvm(), true);
    }

    /**
     * Checks only the library file itself, for a program that lets the library
     * report missing vendor libraries when it opens the camera.
     *
     * @param folder the folder the library is to be loaded from
     * @throws UnsatisfiedLinkError naming the folder, what it holds and what this JVM needs
     */
    public static void checkLibrary(String folder) {
        check(folder, Machine.ofThisJvm(), false);
    }

    static void check(String folder, Machine jvm, boolean vendorLibraries) {
        File file = new File(folder, LIBRARY);
        if (!file.isFile()) throw new UnsatisfiedLinkError(folder + " holds no " + LIBRARY + "; " + jvm.advice());
        Machine library = Machine.ofFile(file);
        if (library == null)
            throw new UnsatisfiedLinkError(file + " is not a Windows or Linux library; " + jvm.advice());
        if (!library.equals(jvm))
            throw new UnsatisfiedLinkError(jvm.describeJvm(library) + "; " + folder + " holds "
                                           + library.named("library", jvm) + "; " + jvm.advice());
        if (vendorLibraries) {
            checkVendorLibrary(folder, jvm, CAMERA_SDK, "the camera SDK");
            checkVendorLibrary(folder, jvm, CONVERTER, "the converter");
        }
    }

    private static void checkVendorLibrary(String folder, Machine jvm, String name, String role) {
        File file = new File(folder, name);
        if (!file.isFile())
            throw new UnsatisfiedLinkError(folder + " holds " + LIBRARY + " but no " + name + " (" + role
                                           + "); put the " + jvm.describe() + " " + name + " beside it: the camera"
                                           + " maker's, or the simulator's from the package's simulator folder");
        Machine vendor = Machine.ofFile(file);
        if (vendor == null)
            throw new UnsatisfiedLinkError(file + " (" + role + ") is not a Windows or Linux library");
        if (!vendor.equals(jvm))
            throw new UnsatisfiedLinkError(jvm.describeJvm(vendor) + "; " + folder + " holds "
                                           + vendor.named(name, jvm) + " (" + role
                                           + "); the library needs the " + jvm.describe() + " one");
    }

    /** An operating system and a processor, as a library file or this JVM has them. */
    static final class Machine {
        enum OperatingSystem { WINDOWS, LINUX, OTHER }

        /** Processors, with their machine codes in PE and ELF headers. */
        enum Processor {
            X86("32-bit", 1, 0x14C, 3), X64("64-bit", 2, 0x8664, 62), ARM64("ARM 64-bit", 2, 0xAA64, 183);

            final String label;
            final int elfClass;
            final int peMachine;
            final int elfMachine;

            Processor(String label, int elfClass, int peMachine, int elfMachine) {
                this.label = label;
                this.elfClass = elfClass;
                this.peMachine = peMachine;
                this.elfMachine = elfMachine;
            }
        }

        final OperatingSystem system;
        /** Null: a processor this class does not know. */
        final Processor processor;

        Machine(OperatingSystem system, Processor processor) {
            this.system = system;
            this.processor = processor;
        }

        /** The machine this JVM runs on. */
        static Machine ofThisJvm() {
            return ofJvm(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
        }

        /** The machine of a JVM whose os.name and os.arch are given. */
        static Machine ofJvm(String osName, String osArch) {
            String os = osName.toLowerCase(Locale.ROOT);
            String arch = osArch.toLowerCase(Locale.ROOT);
            OperatingSystem system = os.startsWith("windows") ? OperatingSystem.WINDOWS
                                   : os.startsWith("linux") ? OperatingSystem.LINUX : OperatingSystem.OTHER;
            Processor processor = arch.equals("amd64") || arch.equals("x86_64") ? Processor.X64
                                : arch.equals("aarch64") ? Processor.ARM64
                                : arch.equals("x86") || arch.matches("i[3-6]86") ? Processor.X86 : null;
            return new Machine(system, processor);
        }

        /** The machine a library file is built for, or null when its header is neither PE nor ELF. */
        static Machine ofFile(File file) {
            try (RandomAccessFile in = new RandomAccessFile(file, "r")) {
                byte[] start = new byte[64];
                in.readFully(start);
                if (start[0] == 'M' && start[1] == 'Z') {
                    // The DOS header's last field is the offset of "PE\0\0" and the machine field.
                    long peOffset = littleEndian(start, 0x3C, 4);
                    byte[] pe = new byte[6];
                    if (peOffset + pe.length > in.length()) return null;
                    in.seek(peOffset);
                    in.readFully(pe);
                    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return null;
                    int machine = (int) littleEndian(pe, 4, 2);
                    for (Processor p : Processor.values())
                        if (p.peMachine == machine) return new Machine(OperatingSystem.WINDOWS, p);
                    return new Machine(OperatingSystem.WINDOWS, null);
                }
                if (start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F') {
                    // e_ident[4] is the class (1: 32-bit, 2: 64-bit); e_machine follows e_ident
                    // (16 bytes) and e_type, little-endian on the processors known here.
                    int machine = (int) littleEndian(start, 18, 2);
                    for (Processor p : Processor.values())
                        if (p.elfMachine == machine && p.elfClass == start[4]) return new Machine(OperatingSystem.LINUX, p);
                    return new Machine(OperatingSystem.LINUX, null);
                }
                return null;
            } catch (IOException e) {
                return null;
            }
        }

        private static long littleEndian(byte[] bytes, int at, int length) {
            long value = 0;
            for (int i = length - 1; i >= 0; i--) value = value << 8 | (bytes[at + i] & 0xFF);
            return value;
        }

        private String width() {
            return processor == null ? "for an unknown processor" : processor.label;
        }

        private String systemName() {
            return system == OperatingSystem.WINDOWS ? "Windows"
                 : system == OperatingSystem.LINUX ? "Linux" : "another system";
        }

        /** Width and system, e.g. "64-bit Windows". */
        String describe() {
            return width() + " " + systemName();
        }

        /** This machine named against another: the width alone where the systems agree. */
        String describeAgainst(Machine other) {
            return system == other.system ? width() : describe();
        }

        /**
         * A file built for this machine, named against another: "the 32-bit library",
         * "the 64-bit Windows library", "the Linux library for an unknown processor".
         */
        String named(String file, Machine other) {
            if (processor != null) return "the " + describeAgainst(other) + " " + file;
            return "the " + (system == other.system ? "" : systemName() + " ") + file + " for an unknown processor";
        }

        /** "this JVM is 64-bit", with its system where the library's differs. */
        String describeJvm(Machine library) {
            if (processor == null) return "this JVM runs on a processor no package of this library is built for";
            return "this JVM is " + describeAgainst(library);
        }

        /** Which release package fits this JVM. */
        String advice() {
            if (system == OperatingSystem.WINDOWS && processor == Processor.X86) return "use the x86 package";
            if (system == OperatingSystem.WINDOWS && processor == Processor.X64) return "use the x64 package";
            if (system == OperatingSystem.LINUX && processor == Processor.X64) return "use the Linux package";
            return "no package of this library runs on this JVM's system and processor";
        }

        @Override
        public boolean equals(Object other) {
            if (!(other instanceof Machine)) return false;
            Machine that = (Machine) other;
            return system == that.system && processor != null && processor == that.processor;
        }

        @Override
        public int hashCode() {
            return system.hashCode() * 31 + (processor == null ? 0 : processor.hashCode());
        }
    }
}
