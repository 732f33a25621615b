/* The embedded interface bundle's compressed streams, pulled into read-only data
   as they are: BV_BUNDLE_BLOB names the file tools/embed_bundle wrote, and the
   generated bundle table gives each stream's offset and size. */
  .section .rodata.bv_app_context_bundle,"a",@progbits
  .balign 16
  .globl bv_app_context_bundle
  .hidden bv_app_context_bundle
  .type bv_app_context_bundle, @object
bv_app_context_bundle:
  .incbin BV_BUNDLE_BLOB
  .byte 0 /* keeps the symbol inside its section when the blob is empty */
  .size bv_app_context_bundle, . - bv_app_context_bundle
  .section .note.GNU-stack,"",@progbits
